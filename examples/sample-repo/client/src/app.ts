import { fetchOrders, createOrder } from './api';

export class OrdersPage {
  async load() {
    const orders = await fetchOrders();
    return orders;
  }

  async submit() {
    await createOrder({});
  }
}
